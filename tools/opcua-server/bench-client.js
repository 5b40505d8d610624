// node-opcua's own client as the baseline of the OPC UA benchmark (bench/opcua).
//
//   node bench-client.js --endpoint <url> --pki <folder>
//
// Connects, prints "READY", then runs one round per line read from standard input,
// "<read|write> <milliseconds> <requests in flight> <nodes> [<first>]": it reads, or writes, the
// nodes Rec.<first> .. Rec.<first+nodes-1> of server.js (first 0 unless given) in one request each
// for that long and prints
// "ROUND <read|write> <operations> <milliseconds>". It ends when its input ends.
"use strict";

const path = require("path");
const {
  OPCUAClient,
  OPCUACertificateManager,
  AttributeIds,
  DataType,
  MessageSecurityMode,
  SecurityPolicy,
  StatusCodes,
} = require("node-opcua");

function option(name, fallback) {
  const i = process.argv.indexOf("--" + name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const endpoint = option("endpoint");
const pki = option("pki");
if (!endpoint || !pki) {
  console.error("bench-client.js: --endpoint and --pki are required");
  process.exit(2);
}
const RECORD_TYPES = [DataType.Boolean, DataType.Int16, DataType.Int32, DataType.Double];

// The read and write requests of `count` nodes of the record from `first` on.
function requestsOf(count, first) {
  const nodesToRead = [];
  const nodesToWrite = [];
  for (let i = first; i < first + count; ++i) {
    const nodeId = "ns=1;s=Rec." + i;
    const dataType = RECORD_TYPES[i % RECORD_TYPES.length];
    nodesToRead.push({ nodeId, attributeId: AttributeIds.Value });
    nodesToWrite.push({
      nodeId,
      attributeId: AttributeIds.Value,
      value: { value: { dataType, value: dataType === DataType.Boolean ? true : i } },
    });
  }
  return { nodesToRead, nodesToWrite };
}

async function measure(operation, durationMs, concurrency) {
  let count = 0;
  const start = process.hrtime.bigint();
  const until = start + BigInt(durationMs) * 1000000n;
  async function worker() {
    while (process.hrtime.bigint() < until) {
      await operation();
      ++count;
    }
  }
  await Promise.all(Array.from({ length: concurrency }, worker));
  return [count, Number(process.hrtime.bigint() - start) / 1e6];
}

async function main() {
  const clientCertificateManager = new OPCUACertificateManager({
    rootFolder: path.join(pki, "client"),
    automaticallyAcceptUnknownCertificate: true,
  });
  const client = OPCUAClient.create({
    endpointMustExist: false,
    securityMode: MessageSecurityMode.None,
    securityPolicy: SecurityPolicy.None,
    clientCertificateManager,
    connectionStrategy: { maxRetry: 3, initialDelay: 100, maxDelay: 1000 },
  });
  await client.connect(endpoint);
  const session = await client.createSession();

  const operations = {
    read: (r) => async () => {
      const results = await session.read(r.nodesToRead, 0);
      if (results.length !== r.nodesToRead.length || results[0].statusCode !== StatusCodes.Good) {
        throw new Error("read failed");
      }
    },
    write: (r) => async () => {
      const results = await session.write(r.nodesToWrite);
      if (results.length !== r.nodesToWrite.length || results[0] !== StatusCodes.Good) throw new Error("write failed");
    },
  };
  console.log("READY");
  const lines = require("readline").createInterface({ input: process.stdin });
  for await (const line of lines) {
    const [name, ms, concurrency, nodes, first] = line.trim().split(/\s+/);
    if (!operations[name]) continue;
    const operation = operations[name](requestsOf(Number(nodes), Number(first || 0)));
    const [count, elapsed] = await measure(operation, Number(ms), Number(concurrency));
    console.log("ROUND " + name + " " + count + " " + elapsed.toFixed(3));
  }
  await session.close();
  await client.disconnect();
}

main().catch((err) => {
  console.error("bench-client.js:", err);
  process.exit(1);
});
