/*
 * Default transport in which both token exchange and final send fail.
 */
#include "net/proxy/PackageExchange3.h"

bool PackageExchange3::exchangePackage(DataBuffer&, const DataBuffer&, SocketParams&, LogBase&) { return false; }

bool PackageExchange3::sendFinal(const DataBuffer&, SocketParams&, LogBase&) { return false; }
