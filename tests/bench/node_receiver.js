// The reference receiver of the packet benchmark: Node's own HTTP server,
// JSON.parse of the body, the token check, an empty 200 and close. GET /count
// answers how many packets it accepted. Usage: node node_receiver.js PORT TOKEN
'use strict';
const http = require('http');
const [port, token] = [Number(process.argv[2]), process.argv[3]];
let accepted = 0;
http.createServer((req, res) => {
  if (req.method === 'GET') return res.end(String(accepted));
  const chunks = [];
  req.on('data', (chunk) => chunks.push(chunk));
  req.on('end', () => {
    let status = 400;
    try {
      const packet = JSON.parse(Buffer.concat(chunks));
      status = packet && packet.auth && packet.auth.token === token ? 200 : 401;
    } catch (e) {}
    if (status === 200) accepted++;
    res.writeHead(status, { 'Content-Type': 'text/plain', 'Content-Length': 0, Connection: 'close' });
    res.end();
  });
}).listen(port, '127.0.0.1');
