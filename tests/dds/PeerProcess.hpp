#pragma once
// A child process of a DDS test, killed if it is still running when this goes.

#include "../support/PeerProcess.hpp"

using PeerProcess = testsupport::PeerProcess;
