// tamrinex: the CPM Orion 100 driver program as this system starts it, standing in for
// the device with XML files.
//
//   tamrinex PORT COMMAND REQUEST ANSWER ERROR
//
// COMMAND is GetLog, PullDataBase, PushDataBase, GetFWVersion or GetSerial; REQUEST,
// ANSWER and ERROR are file paths, REQUEST and ANSWER may be the word "none". The
// program reads the request when one is named, writes the answer when one is named, and
// writes a text into ERROR when the command fails, and only then. It ends with 0 when it
// has done one of these; a wrong argument count ends it with 2.
//
// The devices are folders: the setting tamrinex\DataFolder (default "tamrinex", relative
// to the start folder, which is the current folder of the program that starts the
// driver) holds one folder per port, named by the port's decimal number. A port folder
// holds the device's files, all kept as bytes of the system's text (CP1251):
//
//   log.xml       the operations log, a well-formed XML document, for example
//                   <log><op n="1" date="27.12.2026" time="10:00:00" kind="sale" sum="12,34"/></log>
//   goods.xml     the goods database, a well-formed XML document, for example
//                   <goods><item code="1" name="Хлеб" price="30,00"/></goods>
//   firmware.txt  the firmware version text
//   serial.txt    the serial number text
//
// GetLog and PullDataBase answer with log.xml and goods.xml as they are; PushDataBase
// replaces goods.xml by the request when the request is well-formed XML; GetFWVersion
// and GetSerial answer with the texts without their surrounding blanks. A port without
// a folder, a missing or damaged file, a damaged request or an unknown command is an
// error.
//
// Switches for tests, files of the port folder:
//   empty.txt     a count N: while it is above 0, a command that answers writes an empty
//                 answer and the count goes down by one;
//   sleep.txt     milliseconds to wait before the command is done.
// Every run appends its argument vector, tab-separated on one line, to calls.log in the
// data folder.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pugixml.hpp>

#include "foundation/AppConfig.h"
#include "foundation/Foundation.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"

using zn::operator""_cp;

namespace {

// A failed command: its text goes into the error file.
struct TDriverError {
  std::string Text;  // CP1251
};

// Files are read and written by their system paths (CP1251), as the arguments come.
bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(zn::ToOsPath(path), std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  bytes = all.str();
  return true;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(zn::ToOsPath(path), std::ios::binary | std::ios::trunc);
  out << bytes;
  out.flush();
  if (!out) throw TDriverError{"Не удалось записать файл "_cp + path};
}

void AppendLine(const std::string& path, const std::string& line) {
  std::ofstream out(zn::ToOsPath(path), std::ios::binary | std::ios::app);
  out << line << "\n";
}

std::string DataFolder() {
  const std::string folder = zn::AppConfigValue("tamrinex", "DataFolder").ReadString("tamrinex");
  return zn::ExpandStartPath(folder);
}

// Raises when the bytes are not a well-formed XML document.
void CheckXml(const std::string& bytes, const std::string& what) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed || document.document_element().empty())
    throw TDriverError{"Ошибка XML ("_cp + what + "): " + parsed.description()};
}

std::string DeviceFile(const std::string& port, const std::string& name) {
  std::string bytes;
  if (!ReadFile(port + "/" + name, bytes)) throw TDriverError{"Нет файла устройства: "_cp + name};
  return bytes;
}

// The count of empty answers still to give, lowered by one when above 0.
bool TakeEmptyAnswer(const std::string& port) {
  std::string text;
  if (!ReadFile(port + "/empty.txt", text)) return false;
  const int32_t count = zn::StrToIntDef(zn::Trim(text), 0);
  if (count <= 0) return false;
  WriteFile(port + "/empty.txt", std::to_string(count - 1));
  return true;
}

void Pause(const std::string& port) {
  std::string text;
  if (!ReadFile(port + "/sleep.txt", text)) return;
  const int32_t ms = zn::StrToIntDef(zn::Trim(text), 0);
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The command's answer; PushDataBase answers nothing.
std::string Run(const std::string& port, const std::string& command, const std::string& requestPath) {
  if (!zn::DirectoryExists(port)) throw TDriverError{"Устройство не отвечает"_cp};
  Pause(port);
  if (command == "GetLog") {
    std::string log = DeviceFile(port, "log.xml");
    CheckXml(log, "log.xml");
    return log;
  }
  if (command == "PullDataBase") {
    std::string goods = DeviceFile(port, "goods.xml");
    CheckXml(goods, "goods.xml");
    return goods;
  }
  if (command == "PushDataBase") {
    std::string request;
    if (requestPath == "none" || !ReadFile(requestPath, request)) throw TDriverError{"Нет базы данных товаров"_cp};
    CheckXml(request, "запрос"_cp);
    WriteFile(port + "/goods.xml", request);
    return {};
  }
  if (command == "GetFWVersion") return zn::Trim(DeviceFile(port, "firmware.txt"));
  if (command == "GetSerial") return zn::Trim(DeviceFile(port, "serial.txt"));
  throw TDriverError{"Неизвестная команда: "_cp + command};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: tamrinex PORT COMMAND REQUEST ANSWER ERROR\n");
    return 2;
  }
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(zn::Utf8ToCp1251(argv[i]));
  const std::string& errorPath = args[4];
  try {
    zn::InitializeFoundation();
    const std::string data = DataFolder();
    std::string line;
    for (const std::string& arg : args) line += (line.empty() ? "" : "\t") + arg;
    if (zn::DirectoryExists(data)) AppendLine(data + "/calls.log", line);
    try {
      int32_t number = 0;
      if (!zn::TryStrToInt(args[0], number) || number < 0) throw TDriverError{"Неверный номер порта: "_cp + args[0]};
      const std::string port = data + "/" + std::to_string(number);
      std::string answer = Run(port, args[1], args[2]);
      if (args[3] != "none") {
        if (TakeEmptyAnswer(port)) answer.clear();
        WriteFile(args[3], answer);
      }
    } catch (const TDriverError& e) {
      WriteFile(errorPath, e.Text);
    }
    zn::FinalizeFoundation();
  } catch (const TDriverError& e) {
    std::fprintf(stderr, "tamrinex: %s\n", zn::Cp1251ToUtf8(e.Text).c_str());
    return 1;
  } catch (const std::exception& e) {
    // The error file tells the caller; stderr tells a person.
    try {
      WriteFile(errorPath, e.what());
    } catch (const TDriverError&) {
    }
    std::fprintf(stderr, "tamrinex: %s\n", zn::Cp1251ToUtf8(e.what()).c_str());
    return 1;
  }
  return 0;
}
