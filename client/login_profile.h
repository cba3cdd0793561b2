// The login profile: who logged in on this computer. The "Login" setting holds one
// encrypted document "login_profile" with the holder of the last login, the last login
// name, and per user its full name, password reminder, last coffer and coffer list, and per
// coffer its client name and user list. Records are found by the exact texts of their
// login names. A missing or unreadable value reads as an empty profile.
#pragma once

#include "core/xml_document.h"

#include <string>
#include <vector>

constexpr const char* SETTING_LOGIN = "Login";

class LoginProfile {
public:
    static constexpr size_t HOLDER_NAME_MAX = 64;
    static constexpr size_t USER_NAME_MAX = 40;
    static constexpr size_t REMINDER_MAX = 1024;

    LoginProfile();

    // Reads the setting; false (with an empty profile) when there is none or it is unreadable.
    bool load();
    [[nodiscard]] int save();

    std::string holder_name() const;
    std::string last_login() const;
    // The non-empty login names of the users, in profile order.
    std::vector<std::string> login_names() const;
    // The user's full name and reminder; empty when the user has none.
    std::string user_name(const std::string& login) const;
    std::string reminder(const std::string& login) const;

    // Sets the user's reminder, adding the user's record when missing.
    [[nodiscard]] int set_reminder(const std::string& login, const std::string& text);

    // Makes the login the last one, as a login that was refused because the user is locked
    // out leaves it: the next start offers the name again.
    [[nodiscard]] int set_last_login(const std::string& login);

    // What a successful login leaves: the last login, the user's last coffer, the holder,
    // the coffer's client name and user list, the user's name and coffer list. The lists are
    // the documents the client built ("user_list", "coffer_list"); either may be empty.
    [[nodiscard]] int record_login(const std::string& login, const std::string& coffer,
                                   const std::string& holder, xml& user_list, xml& coffer_list);

    xml& document() { return doc_; }

private:
    xml::node* user(const std::string& login) const;
    xml::node* add_user(const std::string& login);
    void reset();

    mutable xml doc_;
};
