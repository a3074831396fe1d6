#ifndef RW_PASSWORDFILE_H
#define RW_PASSWORDFILE_H
// The per-user password file "colors", shared by the main program and the
// configuration program.
//
// Format (binary, every stored file relies on it):
//   offset 0, 1 byte:  length L of the password (0 to 255)
//   offset 1, L bytes: the password's bytes, each XORed with the key
// Nothing else: no terminator, no checksum, nothing after the password.
//
// The scrambling keeps the password out of plain sight only; the file's
// protection is its mode.  "colors" is written to a temporary file created
// with mode 0600 and renamed over the old one, so a failed write leaves the
// old file as it was.  Passwords are never written to the log.
//
// The key is a setting: "password-key" of the global settings file (a
// decimal number 0 to 255, GlobalSettings::getPasswordKey), with
// kDefaultPasswordKey when the key is not set.  Both programs must use the
// same value, or the stored passwords cannot be read back.
//
// An older form, "passwd.txt" (a text "<Password>", white space, the
// password as one word), is converted into "colors" once and then deleted.

#include <cstdint>
#include <string>

class nDialog;

constexpr uint8_t kDefaultPasswordKey = 0xA7;

// Reads the folder's "colors" and unscrambles the password.  False when the
// file is missing or shorter than its length byte promises (password then
// empty).
bool readPasswordFile(const std::string& folder, std::string& password, uint8_t key);

// Writes the folder's "colors" (mode 0600, atomic replacement).  False when
// the password has more than 255 bytes or the file cannot be written.
bool writePasswordFile(const std::string& folder, const std::string& password, uint8_t key);

// Converts the folder's "passwd.txt" into "colors" and deletes it.  False
// when there is no "passwd.txt", or when writing "colors" fails (then
// "passwd.txt" stays).  True also when no password word could be read (the
// file is gone then and a following readPasswordFile fails).
bool importPasswordFile(const std::string& folder, uint8_t key);

// The stored password of a user: the folder is usersPrefix followed
// directly by name (usersPrefix ends with "/").  Reads "colors", else
// imports "passwd.txt" and reads again.  On failure (also for a name that
// is not a valid user name) shows the box
//   "ERROR:  Password file corrupted or missing for user \"<name>\"."
// titled "Login Error" with the error icon, owned by owner, and returns
// false.
bool getStoredPassword(const std::string& usersPrefix, const std::string& name, std::string& password, uint8_t key,
                       nDialog* owner);

#endif
