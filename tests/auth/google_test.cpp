int dummy_google_test;
