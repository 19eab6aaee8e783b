// The program's entry: everything happens in run().

#include "program/run.hpp"

int main(int argc, char** argv) { return ql::program::run(argc, argv); }
