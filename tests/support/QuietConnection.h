#pragma once

#include "link/LinkConnection.h"

/** A bare connection, for driving the wire or a connect worker without a link's threads around it. */
class QuietConnection : public LinkConnection
{
public:
    ~QuietConnection() override { disconnect(); }

    void connectionMade() override {}
    void connectionLost() override {}
};
