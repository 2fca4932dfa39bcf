# Windows programs of the test suite beyond the unit tests: filled in below.
