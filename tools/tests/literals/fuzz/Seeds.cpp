// Seeds of the fuzz targets are UTF-8 input on purpose.
const char* kSeed = "[Раздел]\nКлюч=Значение\n";
