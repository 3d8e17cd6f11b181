#include "app/ViewerApp.h"

int main(int argc, char** argv) {
  CViewerApp theApp(argc, argv);
  theApp.InitInstance();
  return 0;
}
