// zdgxhl-bureau: the tax bureau simulator on a loopback port.
//   zdgxhl-bureau --data DIR [--port PORT] [--scenario FILE] [--password P] [--crypt-param C]
//                 [--max-package-mb MB]
#include <CLI/CLI.hpp>

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <cstdio>
#include <iostream>

#include "bureau_server.h"


// Returns 2 for a refused host and 1 when the scenario or the start fails; CLI11_PARSE returns by
// itself on bad options or a help request.
int main(int argc, char** argv) {
  CLI::App app{"zdgxhl-bureau: tax bureau simulator over HTTP (loopback)"};
  std::string data, scenarioFile, password, cryptParam, host = "127.0.0.1";
  int port = 0;
  app.add_option("--data", data, "folder of the bureau's state (bureau.db)")->required();
  app.add_option("--port", port, "port to listen on; 0 picks a free one")->check(CLI::Range(0, 65535));
  app.add_option("--scenario", scenarioFile, "scenario file (JSON)")->check(CLI::ExistingFile);
  app.add_option("--password", password, "channel password expected in envelopes (default 7093)");
  app.add_option("--crypt-param", cryptParam, "parameter of the registration-data encryption");
  app.add_option("--host", host, "address to bind (loopback only)");
  std::uint64_t maxPackageMB = bureau::kDefaultMaxPackageMB;
  app.add_option("--max-package-mb", maxPackageMB,
                 "largest business package a declaration may carry, in MB unpacked (default " +
                     std::to_string(bureau::kDefaultMaxPackageMB) + ", enough for 2,000,000 detail rows)")
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 20));
  CLI11_PARSE(app, argc, argv);

  if (host != "127.0.0.1" && host != "localhost" && host != "::1") {
    std::cerr << "zdgxhl-bureau: only loopback addresses are served\n";
    return 2;
  }
  try {
    bureau::Scenario scenario;
    if (!scenarioFile.empty()) scenario = bureau::Scenario::FromFile(scenarioFile);
    bureau::BureauSettings settings;
    settings.DataDir = data;
    // The option's upper bound of 2^20 MB gives 2^40 bytes, so the product fits 64 bits.
    settings.MaxPackageBytes = maxPackageMB * 1024 * 1024;
    // Applied after the file is read, so the command line wins over the scenario; an empty option
    // counts as not given.
    if (!password.empty()) scenario.Password = password;
    if (!cryptParam.empty()) scenario.CryptParam = cryptParam;
    // SIGINT and SIGTERM are taken by a watcher thread that stops the server;
    // every other thread (the server's included) has them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit the mask of their creator, so this must come before the server can start
    // any. An unblocked thread could take the signal and end the process before sigwait sees it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    bureau::BureauServer server(settings, std::move(scenario));
    std::string error;
    if (!server.Start(host == "localhost" ? "127.0.0.1" : host, port, &error)) {
      std::cerr << "zdgxhl-bureau: " << error << "\n";
      return 1;
    }
    std::thread watcher([&] {
      int sig = 0;
      sigwait(&stopSignals, &sig);
      server.Stop();
    });
    watcher.detach();
    // Prints server.Port(), since port may be 0, and flushes with endl so that a program reading
    // through a pipe sees the line at once.
    std::cout << "listening on " << (host == "localhost" ? "127.0.0.1" : host) << ":" << server.Port() << std::endl;
    server.Wait();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "zdgxhl-bureau: " << e.what() << "\n";
    return 1;
  }
}
