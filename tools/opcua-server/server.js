// OPC UA server for the tests and benchmarks of the OPC UA client.
//
//   node server.js --pki <folder> [--port <n>] [--slow-ms <n>] [--host <address>]
//
// Listens on 127.0.0.1, or the address given (port 0 picks a free one), security policy None,
// anonymous login, and prints "READY <port>" once it accepts connections. Certificates go under
// --pki only. It exits when its standard input closes, so it never outlives the test that started
// it.
//
// Commands on standard input, one a line:
//   close-sessions   closes every session on the server's side while the connections stay up,
//                    then prints "SESSIONS-CLOSED <count>"
//
// Address space (namespace 1, string node ids):
//   Boolean, Int16, UInt16, Int32, Double, String   one writable variable of each type
//   Slow                                             a Double whose reads take --slow-ms (1500)
//   Rec.0 .. Rec.47                                  a record-sized set: Boolean, Int16, Int32,
//                                                    Double, repeating
//   <Type>.0 .. <Type>.63                            for Boolean, Int16, UInt16, Int32 and Double:
//                                                    nodes to lay records of any member types on
"use strict";

const path = require("path");
const readline = require("readline");
const {
  OPCUAServer,
  OPCUACertificateManager,
  MessageSecurityMode,
  SecurityPolicy,
  Variant,
  DataType,
  DataValue,
  StatusCodes,
} = require("node-opcua");

function option(name, fallback) {
  const i = process.argv.indexOf("--" + name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const pki = option("pki");
if (!pki) {
  console.error("server.js: --pki <folder> is required");
  process.exit(2);
}
const port = Number(option("port", "0"));
const host = option("host", "127.0.0.1");
const slowMs = Number(option("slow-ms", "1500"));

const RECORD_TYPES = [DataType.Boolean, DataType.Int16, DataType.Int32, DataType.Double];
const RECORD_SIZE = 48;
const POOL_SIZE = 64;

function zero(dataType) {
  if (dataType === DataType.Boolean) return false;
  if (dataType === DataType.String) return "";
  return 0;
}

async function main() {
  const serverCertificateManager = new OPCUACertificateManager({
    rootFolder: path.join(pki, "server"),
    automaticallyAcceptUnknownCertificate: true,
  });
  const userCertificateManager = new OPCUACertificateManager({
    rootFolder: path.join(pki, "user"),
    automaticallyAcceptUnknownCertificate: true,
  });
  const server = new OPCUAServer({
    host,
    hostname: host,
    port,
    resourcePath: "/test",
    securityPolicies: [SecurityPolicy.None],
    securityModes: [MessageSecurityMode.None],
    allowAnonymous: true,
    serverCertificateManager,
    userCertificateManager,
    maxConnectionsPerEndpoint: 100,
    serverCapabilities: { maxSessions: 100 },
  });
  await server.initialize();

  const addressSpace = server.engine.addressSpace;
  const ns = addressSpace.getOwnNamespace();
  const objects = addressSpace.rootFolder.objects;
  const add = (name, dataType) =>
    ns.addVariable({
      organizedBy: objects,
      browseName: name,
      nodeId: "s=" + name,
      dataType: DataType[dataType],
      accessLevel: "CurrentRead | CurrentWrite",
      userAccessLevel: "CurrentRead | CurrentWrite",
      value: new Variant({ dataType, value: zero(dataType) }),
    });

  for (const t of [DataType.Boolean, DataType.Int16, DataType.UInt16, DataType.Int32, DataType.Double, DataType.String]) {
    add(DataType[t], t);
  }
  for (let i = 0; i < RECORD_SIZE; ++i) {
    add("Rec." + i, RECORD_TYPES[i % RECORD_TYPES.length]);
  }
  for (const t of [DataType.Boolean, DataType.Int16, DataType.UInt16, DataType.Int32, DataType.Double]) {
    for (let i = 0; i < POOL_SIZE; ++i) add(DataType[t] + "." + i, t);
  }

  // Reads of "Slow" refresh the value from a source that answers late.
  let slowValue = 0;
  ns.addVariable({
    organizedBy: objects,
    browseName: "Slow",
    nodeId: "s=Slow",
    dataType: "Double",
    minimumSamplingInterval: 0,
    value: {
      refreshFunc(callback) {
        setTimeout(() => {
          slowValue += 1;
          callback(null, new DataValue({
            value: new Variant({ dataType: DataType.Double, value: slowValue }),
            statusCode: StatusCodes.Good,
            sourceTimestamp: new Date(),
          }));
        }, slowMs);
      },
    },
  });

  await server.start();
  process.stdout.write("READY " + server.endpoints[0].port + "\n");

  const stop = async () => {
    try {
      await server.shutdown(0);
    } finally {
      process.exit(0);
    }
  };
  const commands = readline.createInterface({ input: process.stdin });
  commands.on("line", (line) => {
    if (line.trim() === "close-sessions") {
      const sessions = server.engine.getSessions();
      for (const session of sessions) {
        server.engine.closeSession(session.authenticationToken, true, "Terminated");
      }
      process.stdout.write("SESSIONS-CLOSED " + sessions.length + "\n");
    }
  });
  commands.on("close", stop);
  process.stdin.on("error", stop);
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}

main().catch((err) => {
  console.error("server.js:", err);
  process.exit(1);
});
