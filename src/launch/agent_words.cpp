/*
 * Splits one text into words in a single pass over its characters. The word being built and a flag
 * saying whether one has begun carry over between characters, so quoted and bare pieces that touch
 * join: a'b c'd gives the one word "ab cd". Blanks outside quotes push the word, and an error
 * drops the words found so far.
 */
#include "launch/agent_words.h"

namespace pondrel {

std::expected<std::vector<std::string>, std::string> split_agent_args(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;  // a quote alone starts a word: '' is an empty one
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) {
        words.push_back(std::move(word));
        word.clear();
        in_word = false;
      }
      continue;
    }
    in_word = true;
    if (c == '\\') {
      if (++i == text.size()) {
        return std::unexpected("A backslash ends the agent arguments: it escapes nothing.");
      }
      if (text[i] != '\n') {  // a backslash and a line feed join the lines
        word += text[i];
      }
    } else if (c == '\'') {
      const std::size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) {
        return std::unexpected("A single quote in the agent arguments is not closed.");
      }
      word += text.substr(i + 1, close - i - 1);
      // Leaves i on the closing quote, which the outer loop's ++i then steps over.
      i = close;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i == text.size()) {
          return std::unexpected("A double quote in the agent arguments is not closed.");
        }
        if (text[i] == '"') {
          break;
        }
        // Before other characters the backslash stays: "a\b" keeps all three characters.
        if (text[i] == '\\' && i + 1 < text.size() &&
            std::string_view("$`\"\\\n").find(text[i + 1]) != std::string_view::npos) {
          if (text[++i] != '\n') {
            word += text[i];
          }
        } else {
          word += text[i];
        }
      }
    } else {
      word += c;
    }
  }
  // Text need not end in a blank, so the last word is pushed here.
  if (in_word) {
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace pondrel
