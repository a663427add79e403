#include "steam/vdf.h"

#include <cstdint>
#include <cstring>

#include "util/text.h"

namespace skryer {
namespace {

enum class TokenKind : uint8_t { kText, kOpen, kClose };

struct Token {
  TokenKind kind;
  VdfRange range;  // a text's content; a brace's own byte
  bool quoted = false;
};

bool is_vdf_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Hands out one token at a time; a quoted text that is not closed before the
// end fails the whole text.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {
    // A byte-order mark in front is no text of the document.
    if (text_.starts_with("\xEF\xBB\xBF")) i_ = 3;
  }

  // The next token, or nothing at the end (or after a failure).
  std::optional<Token> next() {
    const size_t n = text_.size();
    while (i_ < n) {
      char c = text_[i_];
      if (is_vdf_space(c)) {
        ++i_;
      } else if (c == '"') {
        size_t start = ++i_;
        size_t close = closing_quote(start);
        if (close == std::string_view::npos) {
          failed_ = true;
          i_ = n;
          return std::nullopt;
        }
        i_ = close + 1;
        return Token{TokenKind::kText, {start, close}, true};
      } else if (c == '/' && i_ + 1 < n && text_[i_ + 1] == '/') {
        size_t eol = text_.find('\n', i_);
        i_ = eol == std::string_view::npos ? n : eol + 1;  // without a line feed the tokens end here
      } else if (c == '[') {
        size_t close = text_.find(']', i_);
        i_ = close == std::string_view::npos ? n : close + 1;
      } else if (c == '{' || c == '}') {
        ++i_;
        return Token{c == '{' ? TokenKind::kOpen : TokenKind::kClose, {i_ - 1, i_}};
      } else {
        size_t start = i_;
        while (i_ < n && !is_vdf_space(text_[i_]) && text_[i_] != '{' && text_[i_] != '}' && text_[i_] != '"') ++i_;
        return Token{TokenKind::kText, {start, i_}};
      }
    }
    return std::nullopt;
  }

  // The quote that closes a text begun at `from`: a backslash takes the byte
  // after it along, so a quote after an odd run of backslashes is part of the
  // text.
  size_t closing_quote(size_t from) const {
    for (size_t at = from; at < text_.size(); ++at) {
      const void* hit = std::memchr(text_.data() + at, '"', text_.size() - at);
      if (!hit) return std::string_view::npos;
      at = static_cast<size_t>(static_cast<const char*>(hit) - text_.data());
      size_t run = 0;
      while (at - run > from && text_[at - run - 1] == '\\') ++run;
      if (run % 2 == 0) return at;
    }
    return std::string_view::npos;
  }

  // Reads the rest: false when an unclosed quoted text lies ahead.
  bool rest_well_formed() {
    while (next()) {
    }
    return !failed_;
  }

 private:
  std::string_view text_;
  size_t i_ = 0;
  bool failed_ = false;
};

class TreeBuilder {
 public:
  explicit TreeBuilder(std::string_view text) : text_(text), tokens_(text) { advance(); }

  // One node list from the current token on; false when not well formed. The
  // token that ends the list (a close brace, or the end) is left in place.
  bool build(VdfNodes& out, size_t depth) {
    if (depth > kVdfMaxDepth) return false;
    while (current_ && current_->kind == TokenKind::kText) {
      // Built in place: nodes are never moved while their children grow.
      VdfNode& node = out.emplace_back();
      node.key = vdf_unescape(text_, current_->range);
      advance();
      if (!current_) return false;  // a key without a value
      if (current_->kind == TokenKind::kText) {
        node.value = current_->range;
        node.quoted = current_->quoted;
        advance();
      } else if (current_->kind == TokenKind::kOpen) {
        node.is_block = true;
        node.open_brace = current_->range.start;
        advance();
        if (!build(node.children, depth + 1)) return false;
        if (!current_ || current_->kind != TokenKind::kClose) return false;
        advance();
      } else {
        return false;  // a close brace right after a key
      }
    }
    return true;
  }

  // Every token used (a stray "}" is not) and no unclosed text.
  bool all_used() { return !current_ && tokens_.rest_well_formed(); }

 private:
  void advance() { current_ = tokens_.next(); }

  std::string_view text_;
  Tokenizer tokens_;
  std::optional<Token> current_;
};

}  // namespace

std::optional<VdfNodes> parse_vdf(std::string_view text) {
  TreeBuilder builder(text);
  VdfNodes nodes;
  if (!builder.build(nodes, 0) || !builder.all_used()) return std::nullopt;
  return nodes;
}

const VdfNode* vdf_find(const VdfNodes& nodes, std::string_view name) {
  for (const VdfNode& node : nodes)
    if (iequals_ascii(node.key, name)) return &node;
  return nullptr;
}

std::optional<std::string> vdf_string(std::string_view text, const VdfNodes& nodes, std::string_view name) {
  const VdfNode* node = vdf_find(nodes, name);
  if (!node || node->is_block) return std::nullopt;
  return vdf_unescape(text, node->value);
}

std::string_view vdf_raw_slice(std::string_view text, VdfRange range) {
  if (range.start > range.end || range.end > text.size()) return {};
  return text.substr(range.start, range.end - range.start);
}

std::string vdf_unescape(std::string_view text, VdfRange range) {
  std::string_view raw = vdf_raw_slice(text, range);
  if (raw.find('\\') == std::string_view::npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out += raw[i];
    } else if (i + 1 < raw.size()) {
      char next = raw[++i];
      out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
  }
  return out;
}

}  // namespace skryer
