/*
 * Hands the process arguments to startup::run and exits with its result.
 */
#include "ui/main_window/startup.h"

int main(int argc, char **argv) { return startup::run(argc, argv); }
