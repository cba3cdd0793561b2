// Return codes of the engine: the value of "return/code" in a response and of the last
// error after a failed request. Each is also the id of its text in the text table.
#pragma once

#include "core/error_codes.h"

enum EngineCode : int {
    ENGINE_OK = 0,
    // ERR_LOGIN_DISABLED (10320) of the core table: "Login disabled."
    ENGINE_STOPPED = 11000,
    ENGINE_UNRECOGNIZED_MESSAGE = 11001,
    ENGINE_INCOMPLETE_MESSAGE = 11002,
    ENGINE_ATTACHMENT_MISSING = 11003,
    ENGINE_ATTACHMENT_CORRUPTED = 11004,
    ENGINE_NO_RIGHT = 11101,
    ENGINE_UNDEFINED_USER_ID = 11111,
    ENGINE_UNDEFINED_COFFER_ID = 11112,
    ENGINE_USER_SUSPENDED = 11113,
    ENGINE_COFFER_SUSPENDED = 11114,
    ENGINE_USER_ID_USED = 11116,
    ENGINE_INVALID_PASSWORD = 11120,
    ENGINE_INVALID_COFFER_KEY = 11121,
    ENGINE_NO_COFFER_ACCESS = 11122,
    ENGINE_INTERNAL_ERROR = 11201,
    ENGINE_INVALID_SEQUENCE = 11202,
    ENGINE_INVALID_SESSION = 11203,
    ENGINE_NO_DIRECTORY = 11441,
    ENGINE_NO_PACK = 11442,
    ENGINE_COFFER_EXPIRED = 11443,
    ENGINE_QUOTA_EXCEEDED = 11444,
    ENGINE_INVALID_DESTINATION = 11445,
    ENGINE_UNDEFINED_STORE_ID = 11460,
    ENGINE_UNDEFINED_CONTAINER_ID = 11461,
    ENGINE_CONTAINER_NEEDED = 11462,
    // A new container's folder is no full path, or is, lies inside or holds another
    // container or the engine's home.
    ENGINE_FOLDER_UNUSABLE = 11463,
    // A store file of which no container holds a whole copy: each copy fails its checksum
    // or is gone, while every container answered.
    ENGINE_NO_WHOLE_COPY = 28403,
    // A message type for the client, never a return code.
    ENGINE_INITIAL_PASSWORD = 11500,
};
