// The Linux host: starts the application library with the program's arguments.
#include "main.h"

int main(int argc, char** argv)
{
    return tessalyAppMain(argc, argv);
}
