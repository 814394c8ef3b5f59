/*
 * Declares the program's entry function, which takes the command-line arguments.
 */
#pragma once
namespace startup {
int run(int argc, char **argv);
}
