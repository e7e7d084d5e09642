/*
 * Turns typed lines into yes, no or unclear, and runs the prompt loop built on that. AskOnTerminal
 * writes the question to standard error, reads standard input line by line and passes each line to
 * ParseAnswer until one is clear, a default applies or the input ends. It does not check
 * OnTerminal itself; that is left to the caller.
 */
#include "ui/answer.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iostream>

namespace zhost {

namespace {

std::string Trim(const std::string& s) {
  const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t b = 0, e = s.size();
  while (b < e && blank(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && blank(static_cast<unsigned char>(s[e - 1]))) --e;
  // The ideographic space (U+3000) of a Chinese keyboard.
  static const std::string kWide = "\xE3\x80\x80";
  std::string t = s.substr(b, e - b);
  while (t.size() >= 3 && t.compare(0, 3, kWide) == 0) t.erase(0, 3);
  while (t.size() >= 3 && t.compare(t.size() - 3, 3, kWide) == 0) t.erase(t.size() - 3);
  return t;
}

void Write(const std::string& s) {
  std::size_t at = 0;
  while (at < s.size()) {
    const ssize_t n = ::write(2, s.data() + at, s.size() - at);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

}  // namespace

Answer ParseAnswer(const std::string& utf8) {
  std::string t = Trim(utf8);
  // The unsigned char parameter keeps bytes from 0x80 up from reaching tolower as negative values,
  // which it does not accept.
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* y : {"y", "yes", "是", "确定", "继续"})
    if (t == y) return Answer::Yes;
  for (const char* n : {"n", "no", "否", "取消"})
    if (t == n) return Answer::No;
  return Answer::Unclear;
}

bool OnTerminal() { return ::isatty(0) == 1 && ::isatty(2) == 1; }

std::optional<bool> AskOnTerminal(const std::string& question, std::optional<bool> byDefault) {
  const std::string choices = !byDefault ? " [y/n] " : *byDefault ? " [Y/n] " : " [y/N] ";
  // Returns to column 0 and erases the line first, since a progress line may still stand there
  // without a newline.
  Write("\r\x1b[2K" + question + choices);
  for (std::string line;;) {
    if (!std::getline(std::cin, line)) {
      Write("\n");
      return std::nullopt;
    }
    // Must come before ParseAnswer, which gives Unclear for an empty line.
    if (Trim(line).empty() && byDefault) return *byDefault;
    switch (ParseAnswer(line)) {
      case Answer::Yes:
        return true;
      case Answer::No:
        return false;
      case Answer::Unclear:
        Write("please answer y (是) or n (否)" + choices);
        break;
    }
  }
}

}  // namespace zhost
