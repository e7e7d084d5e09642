// `zdgxhl serve`: the accountant's desk in the browser (web/), with the
// operations of the command bound to its JSON API.
#pragma once

#include <string>

#include "app/session.h"

namespace cli {

using namespace zapp;

struct ServeOptions {
  int Port = 8765;
  std::string Bind = "127.0.0.1";
  bool Open = false;            // open the page in the browser (xdg-open)
  int QuestionTimeoutS = 300;   // a question the page does not answer counts as no after this
  int MaxUploadMb = 64;
  std::string Bureau;           // set: the folder's bureau address is changed to it first
};

// Runs until SIGINT or SIGTERM; makes a session of its own for each operation.
int Serve(const GlobalOptions& global, const ServeOptions& o, Output& out);

}  // namespace cli
