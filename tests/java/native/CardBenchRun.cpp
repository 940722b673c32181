// Runs a command on a card bench: a private pcscd whose two vpcd readers carry the name given
// first, in namespaces of this process; the command inserts its cards itself. Exits 77 (skipped)
// when the bench cannot be had, else with the command's status.
//   java_card_bench "<reader name>" command [arguments...]

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "vcard/PcscBench.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <reader name> command [arguments...]\n", argv[0]);
        return 2;
    }
    const std::string why = vcard::PcscBench::enterPrivateNamespaces();
    if (!why.empty()) {
        std::printf("SKIPPED: card bench unavailable: %s\n", why.c_str());
        return 77;
    }
    try {
        vcard::PcscBench bench(argv[1]);
        std::fflush(stdout);
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child == 0) {
            execvp(argv[2], argv + 2);
            std::perror(argv[2]);
            _exit(127);
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "card bench: %s\n", e.what());
        return 1;
    }
}
