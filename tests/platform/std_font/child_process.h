// Runs a step in a child process, whose limits (descriptors, address space) end with it, and hands
// back how it exited and what it wrote to standard error. The child is forked, not started afresh,
// so that the step also runs under an emulator, which could not start the test's executable again.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace font_tests {

// The exit status a step gives when what it needs cannot be had here, for the test to skip.
inline constexpr int kCannotRunHere = 77;

struct ChildResult {
    int status = -1;      // the exit status, or -1 when the child did not exit
    std::string printed;  // its standard error
};

template <class Step>
ChildResult RunInChild(Step step) {
    ChildResult result;
    int pipe[2];
    if (::pipe(pipe) != 0) {
        ADD_FAILURE() << "no pipe for the child's standard error";
        return result;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        ::dup2(pipe[1], STDERR_FILENO);
        ::close(pipe[1]);
        std::_Exit(step());
    }
    ::close(pipe[1]);
    char chunk[512];
    for (ssize_t got; (got = ::read(pipe[0], chunk, sizeof chunk)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        result.printed.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
    int waited = 0;
    if (child < 0 || ::waitpid(child, &waited, 0) != child) {
        ADD_FAILURE() << "the child did not start or could not be waited for";
    } else if (WIFEXITED(waited)) {
        result.status = WEXITSTATUS(waited);
    }
    return result;
}

}  // namespace font_tests
