// Test code builds UTF-8 input on purpose.
const char* kInput = "Привет";
