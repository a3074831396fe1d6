#ifndef SIM_ACCOUNTS_H
#define SIM_ACCOUNTS_H
// The simulation server's accounts: one line per account, "NAME<tab>HASH",
// in a file of the server's own (mode 0600, replaced atomically on every
// change).  HASH is a salted password hash in the crypt(5) form, made with
// the system's preferred method (yescrypt); passwords are never stored,
// logged or compared in the clear.

#include <map>
#include <string>

class simAccounts {
public:
    // Loads the file (a missing file is an empty store).  False, with the
    // reason, when it exists but cannot be read or holds a bad line;
    // nothing is kept then.
    bool load(const std::string& file, std::string& why);
    bool exists(const std::string& name) const { return hashes.count(name) > 0; }
    // True when the password matches the account's hash.
    bool check(const std::string& name, const std::string& password) const;
    // The account's stored hash ("" for no such account).
    std::string hashOf(const std::string& name) const;
    // Adds an account and writes the file.  False, with the reason, when
    // the name is taken or unusable, or the file cannot be written (the
    // account is then not added).
    bool create(const std::string& name, const std::string& password, std::string& why);
    // create in two halves, for a caller that makes the hash elsewhere
    // (hash() is slow): whether the name and password would do, and the
    // account added with its hash.
    bool canCreate(const std::string& name, const std::string& password, std::string& why) const;
    bool add(const std::string& name, const std::string& hash, std::string& why);
    size_t size() const { return hashes.size(); }

    // A name an account may have: 1 to 119 bytes, no control characters,
    // no "/" or "\", not starting with "." (it names the folder of the
    // user's files).
    static bool isUsableName(const std::string& name);
    // A password an account may have: 1 to 128 bytes, no control
    // characters.
    static bool isUsablePassword(const std::string& password);
    // A new salted hash of the password ("" when the system cannot make one).
    static std::string hash(const std::string& password);
    static bool verify(const std::string& password, const std::string& hash);

private:
    // A usable name no account has yet ("" why), or why not.
    bool isNewName(const std::string& name, std::string& why) const;
    bool save(std::string& why) const;

    std::string fileName;
    std::map<std::string, std::string> hashes;
};

#endif
