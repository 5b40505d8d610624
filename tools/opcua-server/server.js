// OPC UA server for the tests and benchmarks of the OPC UA client.
//
//   node server.js --pki <folder> [--port <n>] [--slow-ms <n>] [--host <address>]
//   node server.js --help
//
// Listens on 127.0.0.1, or the address given (0.0.0.0: every interface; port 0 picks a free one),
// security policy None, anonymous login, and prints "READY <port>" once it accepts connections,
// after a line "LISTENING opc.tcp://<address>:<port>/test" that names an address a client can use
// (for 0.0.0.0 the first IPv4 address of an interface that is not loopback), the one its endpoints
// carry too. Certificates go under --pki only. It exits when its standard input closes, so it
// never outlives the test that started it.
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

const USAGE = `usage: node server.js --pki <folder> [--host <address>] [--port <n>] [--slow-ms <n>]

The OPC UA test server: security policy None, anonymous login, the endpoint opc.tcp://<address>:<port>/test.
Prints "LISTENING opc.tcp://<address>:<port>/test", then "READY <port>" once it accepts connections, and
exits when its standard input closes.

  --pki <folder>     where its certificates go (required)
  --host <address>   the IPv4 address it binds (127.0.0.1); 0.0.0.0: every interface, reported as the
                     first address of an interface that is not loopback
  --port <n>         the port it binds (0: any free port; 0)
  --slow-ms <n>      how long reads of the node "Slow" take (1500)
`;

if (process.argv.includes("--help") || process.argv.includes("-h")) {
  process.stdout.write(USAGE);
  process.exit(0);
}

const os = require("os");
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
  console.error("server.js: --pki <folder> is required\n" + USAGE);
  process.exit(2);
}
const port = Number(option("port", "0"));
const host = option("host", "127.0.0.1");
const slowMs = Number(option("slow-ms", "1500"));

// The address a client elsewhere can use for a server bound to `address`.
function reachable(address) {
  if (address !== "0.0.0.0") return address;
  for (const entries of Object.values(os.networkInterfaces())) {
    for (const entry of entries || []) {
      if (entry.family === "IPv4" && !entry.internal) return entry.address;
    }
  }
  return "127.0.0.1";
}
const advertised = reachable(host);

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
    hostname: advertised,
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
  const listening = server.endpoints[0].port;
  process.stdout.write(`LISTENING opc.tcp://${advertised}:${listening}/test\nREADY ${listening}\n`);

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
