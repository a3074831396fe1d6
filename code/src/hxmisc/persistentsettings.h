#ifndef HX_PERSISTENTSETTINGS_H
#define HX_PERSISTENTSETTINGS_H
// PersistentSettings: a key=value settings file held in memory as a map
// ordered byte-wise by key, loaded on demand and written back through a
// temporary file.
//
// File format: one entry per line, "<escaped key>=<escaped value>\n".
// Escaping doubles every backslash, then puts a backslash before every "=".
// The reader
//   - treats carriage returns before the line feed as part of the line end
//     (files written on Windows read the same, also one whose line ends were
//     converted twice into CR CR LF; a value never ends in a carriage
//     return, which the writer could not write back);
//   - skips lines beginning with "#" (comments; never written);
//   - takes as separator the first "=" after the first character that is not
//     the second character of a "\\" or "\=" pair; a "=" in the first column
//     belongs to the key; a line without separator (an empty line too) is
//     skipped with the warning "Invalid line found in file, no '=' found";
//   - decodes "\\" and "\=" to their second character and leaves any other
//     backslash alone (hand-written Windows paths read back unchanged).
// The writer writes the entries in key order with a plain line feed as line
// end; both readers (this one and the one on Windows) read that.
//
// save() writes "<name>.tmp" completely, flushes it to disk and renames it
// over the file (an atomic replacement), so the file is always either the
// old or the complete new content.  The new file keeps the old file's
// permission bits, except that a file holding a secret (a value under one
// of the keys named by addSecretKey, such as a password) is written
// readable and writable by its owner alone (0600), whoever made it first.
//
// setValue refuses what could not be read back: an empty key, a key
// beginning with "#", and a carriage return or line feed in key or value
// (warning, source "PersistentSettings"; the map is unchanged).
//
// Errors are thrown as FileException (by value); the destructor saves a
// modified object and logs a failure instead of throwing.  An object is used
// by one thread.

#include <map>
#include <string>
#include <vector>

class FileException {
public:
    // Codes.
    static constexpr int OPEN = 0;    // cannot open (or does not exist)
    static constexpr int READ = 1;    // error while reading
    static constexpr int WRITE = 3;   // error while writing or closing
    static constexpr int RENAME = 4;  // temporary file cannot take the name

    FileException(int code, std::string message);

    int code;
    std::string message;
};

class PersistentSettings {
public:
    // Empty name, no entries, not modified.
    PersistentSettings();
    // Sets the name and loads the file; FileException from load leaves.
    explicit PersistentSettings(std::string name);
    PersistentSettings(const PersistentSettings&) = default;
    PersistentSettings& operator=(const PersistentSettings&) = default;
    // Saves when modified; logs "Caught FileException in destructor: %s\n"
    // on failure.
    ~PersistentSettings();

    // Sets the name only while it is still empty.
    void setFilename(std::string name);
    const std::string& getFilename() const { return fileName; }

    // The value, or "" when the key is absent (which does not add it).
    std::string getValue(const std::string& key) const;
    bool keyExists(const std::string& key) const;
    // Inserts or replaces and marks the object modified (also when the value
    // is unchanged).  False, with a warning, for a key or value that could
    // not be read back (see above).
    bool setValue(const std::string& key, const std::string& value);

    // Names a key whose value is a secret: while it holds a value that is
    // not empty, save() writes the file with mode 0600.
    void addSecretKey(const std::string& key);
    // True when a secret key holds a value that is not empty.
    bool holdsSecret() const;

    // Reads the file into the map without clearing it (keys read replace
    // equal keys); the modified flag is not changed.  Throws
    //   (0, "Unable to open file (<name>): File does not exist")
    //   (0, "Unable to open file (<name>)")
    //   (1, "Error reading file (<name>)")
    //   (3, "Error closing file (<name>)")
    // Entries read before an error stay.
    void load();
    // When modified: clears the flag (a failed save is not retried by the
    // destructor) and writes the file.  Throws
    //   (0, "Unable to open file () for writing: no file name")
    //   (0, "Unable to open file (<name>.tmp) for writing")
    //   (3, "Error writing file (<name>.tmp)")
    //   (3, "Error closing file (<name>.tmp)")
    //   (4, "Error renaming temporary file (<name>.tmp -> <name>): <reason>")
    void save();

    bool isModified() const { return modified; }
    const std::map<std::string, std::string>& getEntries() const { return entries; }

private:
    static void escapeString(std::string& text);
    static void unescapeString(std::string& text);

    std::string fileName;
    std::map<std::string, std::string> entries;
    std::vector<std::string> secretKeys;
    bool modified = false;
};

#endif
