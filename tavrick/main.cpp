#include "tavrick.h"

int main(int argc, char** argv) { return tavrickMain(argc, argv); }
