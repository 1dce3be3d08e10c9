// A small library that the tests load by name from beside the test program.
extern "C" __attribute__((visibility("default"))) int vmr_test_twice(int value) {
  return 2 * value;
}
