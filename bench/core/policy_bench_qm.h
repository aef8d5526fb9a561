// A stand-in queue manager for benchmarks: a private data directory, the
// serviceability layer, the queuing calls and the policy store bound, one
// connection, and a number of stored policies.
#ifndef POLICY_BENCH_QM_H
#define POLICY_BENCH_QM_H

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <qguard_paths.h>

#include "core/policy/svxop.h"
#include "core/vx/svxom.h"
#include "util/rkvxsvc/rk_svc.h"

namespace policybench {

// A queue manager in a private data directory, connected, with the policy
// store bound.
class BenchQm {
public:
    explicit BenchQm(int policies)
    {
        char dir[] = "/tmp/policy_bench.XXXXXX";
        if (mkdtemp(dir) == nullptr)
            abort();
        dir_ = dir;
        setenv("VXM_DATA_PATH", dir, 1);
        name_ = "B" + std::to_string(getpid()) + "_" + std::to_string(policies);
        adm("create " + name_);
        uint32_t status = 0;
        rk_svc_init(0, &status);
        svxtpInitVx();
        svxopInit();
        VXLONG cc, rc;
        svxomVXCONN(name_.c_str(), &hconn_, &cc, &rc);
        if (cc != VXCC_OK)
            abort();
        for (int i = 0; i < policies; i++)
            if (write(queueName(i).c_str(), i % 2 ? 2 : 4) != 0)
                abort();
    }
    ~BenchQm()
    {
        VXLONG cc, rc;
        svxomVXDISC(&hconn_, &cc, &rc);
        std::string rm = "rm -rf " + dir_;
        if (system(rm.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", dir_.c_str());
    }
    const std::string &name() const { return name_; }
    PVXHCONN hconn() { return &hconn_; }
    // Runs vxmadm with the arguments against this queue manager's data.
    void adm(const std::string &args) const
    {
        std::string command = std::string(QG_VXM_BINDIR) + "/vxmadm " + args + " >/dev/null";
        if (system(command.c_str()) != 0)
            abort();
    }
    static std::string queueName(int i) { return "APP.QUEUE." + std::to_string(100000 + i); }
    VXLONG read(const char *queue)
    {
        SvxopPolicy p;
        svxopCreateCleanPolicy(&p);
        VXLONG reason = 0;
        svxopGetPolicy(name_.c_str(), queue, &hconn_, &context_, &p, &reason);
        svxopFreePolicy(&p);
        return reason;
    }
    VXLONG write(const char *queue, VXLONG sign)
    {
        SvxopPolicy p;
        svxopCreateCleanPolicy(&p);
        p.signAlg = sign;
        p.qop = svxopDeriveQop(sign, 0);
        VXLONG reason = 0;
        svxopSetPolicy(name_.c_str(), queue, &hconn_, &context_, &p, &reason);
        return reason;
    }

private:
    std::string dir_, name_;
    VXHCONN hconn_ = VXHC_UNUSABLE_HCONN;
    // The interceptor's lookup asks for no events.
    SvxopEventContext context_ = {SVXOP_ORIGIN_COMMAND_LINE, 0, nullptr, 0, nullptr};
};

} // namespace policybench

#endif
