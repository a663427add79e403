#!/usr/bin/env python3
"""Writes a copy of the settings page that also sends every state the program
pushes to it (window.applySettings) to the program's log, as the line
"page test: applySettings {json}", where a desktop test reads it back.

  tap_settings_page.py SOURCE_PAGE COPY
"""
import sys

page = open(sys.argv[1], encoding='utf-8').read()
tap = '''<script>
  // Test copy: every state the program pushes goes to the log as well.
  (() => {
    const note = (msg) => fetch('/log', { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ page: 'test', level: 'info', msg }) });
    const apply = window.applySettings;
    window.applySettings = (s) => { note('applySettings ' + JSON.stringify(s)); apply(s); };
  })();
</script>
</body>'''
assert page.count('</body>') == 1
open(sys.argv[2], 'w', encoding='utf-8').write(page.replace('</body>', tap))
