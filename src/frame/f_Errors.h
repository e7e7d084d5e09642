// The library's failures: a small hierarchy whose class names are those the
// messages need. They never cross an export or an interface operation: the
// operation frame catches them.
#pragma once

#include <exception>
#include <string>

#include "f_Base.h"

namespace zdgxhl {

class EFailure : public std::exception {
 public:
  explicit EFailure(WideString message);
  const WideString& Message() const { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }
  // Raises a failure of the same class with another message.
  [[noreturn]] virtual void RaiseAgain(WideString message) const { throw EFailure(std::move(message)); }

 private:
  WideString message_;
  std::string utf8_;
};

#define ZDGXHL_FAILURE_CLASS(Name)                                                                     \
  class Name : public EFailure {                                                                       \
   public:                                                                                             \
    using EFailure::EFailure;                                                                          \
    [[noreturn]] void RaiseAgain(WideString message) const override { throw Name(std::move(message)); } \
  }

ZDGXHL_FAILURE_CLASS(ERangeError);
ZDGXHL_FAILURE_CLASS(EPropertyConvertError);
ZDGXHL_FAILURE_CLASS(EConvertError);
ZDGXHL_FAILURE_CLASS(EListError);
ZDGXHL_FAILURE_CLASS(EIntfCastError);

// The message of any failure caught at the edge of an operation.
WideString FailureMessage(const std::exception_ptr& failure);

}  // namespace zdgxhl
