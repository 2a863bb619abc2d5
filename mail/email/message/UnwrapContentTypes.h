#pragma once
// The extension table used when an unwrapped document has to be given a content type.
struct UnwrapContentType {
    const char* extension;
    const char* contentType;
};
constexpr int kUnwrapContentTypeCount = 132;
extern const UnwrapContentType kUnwrapContentTypes[kUnwrapContentTypeCount];
