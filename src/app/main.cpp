#include <string>
#include <vector>

#include "app/entry.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return novu::runNovu(args);
}
