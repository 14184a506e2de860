# What starts a sanitizer's report, as one expression (no list: it goes through the test
# discovery's properties, which would split a list). Used where tests are registered and by the
# test scripts (cmake -P); tests/support/runner/test_run.cpp knows the same texts.
set(DODADAR_SANITIZER_REPORTS
  "ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer|ERROR: ThreadSanitizer|FATAL: ThreadSanitizer")
