// A small program the terminal tests run inside a pseudo-terminal.
//   term_helper keys <cleanup file>      reports every key as "K:xx"; 'q' ends
//   term_helper editor <program> <file>  'e' runs <program> on <file>; 'q' ends
//   term_helper <file>                   as the editor: notes what it sees of the terminal in <file>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "frame/format.h"
#include "frame/removal_list.h"
#include "term/editor_process.h"
#include "term/posix_console.h"

namespace {

const char* disposition(int signalNumber) {
    struct sigaction current {};
    sigaction(signalNumber, nullptr, &current);
    if (current.sa_handler == SIG_IGN) return "ignored";
    if (current.sa_handler == SIG_DFL) return "default";
    return "handled";
}

int actAsEditor(const char* file) {
    struct termios settings {};
    tcgetattr(STDIN_FILENO, &settings);
    std::FILE* out = std::fopen(file, "w");
    if (out == nullptr) return 1;
    std::fprintf(out, "echo=%d icanon=%d isig=%d int=%s quit=%s term=%s\n", (settings.c_lflag & ECHO) != 0,
                 (settings.c_lflag & ICANON) != 0, (settings.c_lflag & ISIG) != 0, disposition(SIGINT),
                 disposition(SIGQUIT), disposition(SIGTERM));
    std::fclose(out);
    // Ctrl-C and Ctrl-\ meant for the editor must not end the program waiting for it.
    kill(getppid(), SIGINT);
    kill(getppid(), SIGQUIT);
    return 0;
}

void say(const char* text) {
    ssize_t ignored = write(STDOUT_FILENO, text, std::strlen(text));
    (void)ignored;
}

// The next key; a screen to be drawn again (a resize, or a continue after a
// stop, which a hang-up also sends) has nothing to draw here.
uint8_t nextKey(novu::Console& console) {
    for (;;) {
        try {
            return console.readRawKey();
        } catch (const novu::ScreenChanged&) {
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) {
        return actAsEditor(argv[1]);
    }
    if (argc < 3) {
        return 2;
    }
    const std::string mode = argv[1];
    try {
        novu::PosixConsole console;
        if (mode == "keys") {
            novu::RemovedOnSignal listed(argv[2]);
            console.write("READY \x84\n");
            for (;;) {
                uint8_t key = nextKey(console);
                if (key == 'q') break;
                console.write(novu::strFormat("K:%02x\n", key));
            }
        } else if (mode == "editor" && argc == 4) {
            console.write("READY\n");
            for (;;) {
                uint8_t key = nextKey(console);
                if (key == 'q') break;
                if (key == 'e') {
                    novu::runEditor(console, argv[2], argv[3]);
                    console.write("BACK\n");
                }
            }
        } else {
            return 2;
        }
    } catch (const novu::EndOfInput&) {
        say("END\n");
        return 3;
    }
    say("DONE\n");
    return 0;
}
