#pragma once

// What the check's programs do with the processes they start, whichever sanitizer they are built
// with: a child's output sent nowhere, a child's exit code, and a program left behind by another.

#include <gtest/gtest.h>

#include <cstdlib>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace childcheck {

// Standard output and error to /dev/null: a report written there is read by nobody.
inline void outputToNowhere()
{
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
}

inline int exitCodeOf(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first process starts the second, whose output goes to /dev/null and which makes the fault
// and then ends by `end`, while the first ends at once, as a program that restarts itself does;
// the test knows the second has ended when the pipe it holds closes.
inline void leftBehindDoes(void (*fault)(), void (*end)(int))
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t first = fork();
    if (first == 0) {
        close(ends[0]);
        if (fork() == 0) {
            outputToNowhere();
            fault();
            end(0);
        }
        std::_Exit(0);
    }
    close(ends[1]);
    EXPECT_EQ(exitCodeOf(first), 0);
    char byte = 0;
    EXPECT_EQ(read(ends[0], &byte, 1), 0);
    close(ends[0]);
}

} // namespace childcheck
