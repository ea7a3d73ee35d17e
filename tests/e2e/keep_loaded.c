// Preloaded into the display tests under the sanitizers. Qt unloads its platform plugins, and the
// libraries they brought (libwayland-client among them), as the program ends, before the leak
// check runs: a leak in one of them was then reported from "<unknown module>", which no
// suppression can name. With dlclose doing nothing they stay mapped and their names show.
int dlclose(void* handle);

int dlclose(void* handle) {
  (void)handle;
  return 0;
}
