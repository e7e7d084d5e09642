// Yes/no questions on a terminal. Only clear answers count: y, yes, 是 (and
// 确定, 继续) for yes; n, no, 否 (and 取消) for no, in any letter case and
// with blanks around; anything else is asked again. An empty answer (Enter)
// takes the question's default, or is asked again where there is none.
#pragma once

#include <optional>
#include <string>

namespace zhost {

enum class Answer { Yes, No, Unclear };

Answer ParseAnswer(const std::string& utf8);

// Whether standard input and standard error are both a terminal.
bool OnTerminal();

// Asks on standard error and reads standard input until a clear answer (or
// the default for Enter); nullopt at the end of input.
std::optional<bool> AskOnTerminal(const std::string& question, std::optional<bool> byDefault);

}  // namespace zhost
