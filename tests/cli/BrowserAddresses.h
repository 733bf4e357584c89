#pragma once
// Addresses as browsers show and give them, and the link that a share of each must post. Both
// front ends take them: the command line's --url, --page and positional arguments, and the
// browser host's page and link shares.

#include <string>
#include <vector>

namespace browser_addresses {

struct Address {
    const char* name;
    std::string given;   // as the browser or the person gives it
    std::string shared;  // the posted link's address
};

inline const std::vector<Address> kAddresses = {
    {"a plain address", "https://example.com/a", "https://example.com/a"},
    {"an IPv6 host and a port", "http://[2001:db8::1]:8080/p?q=1#f",
     "http://[2001:db8::1]:8080/p?q=1#f"},
    {"a port", "https://example.com:8443/", "https://example.com:8443/"},
    {"an IDN host as browsers give it", "https://xn--bcher-kva.example/b%C3%BCcher",
     "https://xn--bcher-kva.example/b%C3%BCcher"},
    {"an IDN host as a person types it", "https://b\u00FCcher.example/",
     "https://b%C3%BCcher.example/"},
    {"a user and a password", "http://user:pass@foo:21/bar", "http://foo:21/bar"},
    {"a user alone", "https://user@example.com/", "https://example.com/"},
    {"escaped credentials", "https://a%40b:p%3Aw@example.com/x", "https://example.com/x"},
    {"credentials before an IPv6 host", "https://u:p@[::1]/", "https://[::1]/"},
    {"brackets in the query", "https://shop.example/q?tags[]=red&size[min]=3",
     "https://shop.example/q?tags%5B%5D=red&size%5Bmin%5D=3"},
    {"a bar", "https://example.com/s?q=a|b", "https://example.com/s?q=a%7Cb"},
    {"a caret", "https://example.com/s?x=^", "https://example.com/s?x=%5E"},
    {"braces", "https://example.com/s?x={1}", "https://example.com/s?x=%7B1%7D"},
    {"a backtick", "https://example.com/s?x=`", "https://example.com/s?x=%60"},
    {"brackets in the fragment", "https://example.com/d#sec[1]",
     "https://example.com/d#sec%5B1%5D"},
    {"a second number sign", "https://example.com/d#a#b", "https://example.com/d#a%23b"},
    {"a stray percent sign", "https://example.com/s?x=%zz", "https://example.com/s?x=%25zz"},
    {"a percent sign and one digit at the end", "https://example.com/s?x=%4",
     "https://example.com/s?x=%254"},
    {"escapes kept as written", "https://example.com/%e2%82%AC?q=%7c#%5B",
     "https://example.com/%e2%82%AC?q=%7c#%5B"},
    {"what a path may show", "https://example.com/a[1]|b^{c}`d",
     "https://example.com/a%5B1%5D%7Cb%5E%7Bc%7D%60d"},
    {"a space and a letter beyond ASCII in the fragment", "https://example.com/#caf\u00E9 au lait",
     "https://example.com/#caf%C3%A9%20au%20lait"},
    {"every other character that may stand", "https://example.com/a;b=c,d!$&'()*+@:~-._?/?#?/",
     "https://example.com/a;b=c,d!$&'()*+@:~-._?/?#?/"},
    {"quotes and angle brackets", "https://example.com/\"<x>\"",
     "https://example.com/%22%3Cx%3E%22"},
};

}  // namespace browser_addresses
