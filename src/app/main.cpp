/*
 * Secures the standard descriptors before anything else, then runs the program on its arguments,
 * name excluded.
 */
#include <string>
#include <vector>

#include "app/entry.h"
#include "term/standard_descriptors.h"

int main(int argc, char** argv) {
    if (!novu::openClosedStandardDescriptors()) {
        return 8;
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    return novu::runNovu(args);
}
