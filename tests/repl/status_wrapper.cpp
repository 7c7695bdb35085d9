// status_wrapper.cpp - runs a command in a terminal test's pane and writes
// how it ended to a file, as "exit N" or "signal N".
//
// tmux itself sometimes marks a pane dead without ever reporting an exit
// status, and it cannot tell an orderly exit with status 143 from a death by
// SIGTERM. This wrapper waits for the command and writes the exact outcome.
// Usage: status_wrapper STATUSFILE COMMAND [ARG...]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  // Keys like Ctrl-C reach the whole foreground group; only the command
  // answers them. (Ignored after the fork, so the command keeps the usual
  // actions.)
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  std::string outcome = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                          : "signal " + std::to_string(WTERMSIG(status));
  std::string temporary = std::string(argv[1]) + ".part";
  if (FILE* f = std::fopen(temporary.c_str(), "w")) {
    std::fputs((outcome + "\n").c_str(), f);
    std::fclose(f);
    std::rename(temporary.c_str(), argv[1]);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
