// main.cpp - the tavos program: serves the dictionary in the working directory over HTTP.
#include "app/lifecycle.h"

int main(int argc, char** argv) { return app::app_main(argc, argv); }
