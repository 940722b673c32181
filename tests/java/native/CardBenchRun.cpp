// Runs a command on a card bench: a private pcscd whose two vpcd readers carry the name given
// first, in namespaces of this process; the command inserts its cards itself, or with --vizizo the
// Vizizo card model (its PIN and SO PIN given, the PIN marked changed) is in the first reader for
// the whole run. Exits 77 (skipped) when the bench cannot be had, else with the command's status.
//   java_card_bench [--vizizo PIN SO-PIN] "<reader name>" command [arguments...]

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "vcard/Insertion.h"
#include "vcard/PcscBench.h"
#include "vcard/Vizizo.h"
#include "vcard/VizizoFs.h"

int main(int argc, char** argv)
{
    const bool vizizo = argc > 1 && std::string(argv[1]) == "--vizizo";
    const int first = vizizo ? 4 : 1;
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: %s [--vizizo PIN SO-PIN] <reader name> command [arguments...]\n", argv[0]);
        return 2;
    }
    const std::string why = vcard::PcscBench::enterPrivateNamespaces();
    if (!why.empty()) {
        std::printf("SKIPPED: card bench unavailable: %s\n", why.c_str());
        return 77;
    }
    try {
        vcard::PcscBench bench(argv[first]);
        std::unique_ptr<vcard::Insertion> card;
        if (vizizo) {
            auto model = std::make_shared<vcard::VizizoCard>();
            vcard::VizizoProfile profile;
            profile.pin = vcard::VizizoFs::pinSecret(argv[2]);
            profile.puk = vcard::VizizoFs::pinSecret(argv[3]);
            profile.flags = 0x01;
            vcard::VizizoFs::install(*model, profile);
            card = bench.insert(model, 0);
        }
        std::fflush(stdout);
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child == 0) {
            execvp(argv[first + 1], argv + first + 1);
            std::perror(argv[first + 1]);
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
