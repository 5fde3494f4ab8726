// Holds the tests' precompiled GoogleTest header (see orvex_test); built
// only as the header's maker, never run.
