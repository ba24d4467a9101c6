// Real OCPP-J peers on loopback: a charging station that connects to the page's
// local CSMS, and a strict CSMS for the page's charge point. Their packages come
// from tests/peers, which the native session tests share.
import { createRequire } from "node:module";

import { repoRoot, withTimeout } from "./browser.js";

const require = createRequire(`${repoRoot}/tests/peers/package.json`);
const WebSocket = require("ws");
const { RPCServer, createRPCError } = require("ocpp-rpc");

const CALL = 2;
const RESULT = 3;
const ERROR = 4;

const now = () => new Date().toISOString();

// The seven self-check actions of 1.6, a whole transaction included, in the
// order a charger sends them; and the six of 2.0.1.
export const SELF_CHECK_CALLS = {
  "1.6": [
    ["BootNotification", { chargePointVendor: "Peer", chargePointModel: "Station" }],
    ["Heartbeat", {}],
    ["StatusNotification", { connectorId: 1, errorCode: "NoError", status: "Available" }],
    ["Authorize", { idTag: "TAG1" }],
    ["StartTransaction", { connectorId: 1, idTag: "TAG1", meterStart: 0, timestamp: now() }],
    [
      "MeterValues",
      { connectorId: 1, meterValue: [{ timestamp: now(), sampledValue: [{ value: "10" }] }] },
    ],
    ["StopTransaction", { transactionId: 1, meterStop: 10, timestamp: now() }],
  ],
  "2.0.1": [
    ["BootNotification", { reason: "PowerUp", chargingStation: { model: "S", vendorName: "Peer" } }],
    ["Heartbeat", {}],
    [
      "StatusNotification",
      { timestamp: now(), connectorStatus: "Available", evseId: 1, connectorId: 1 },
    ],
    ["Authorize", { idToken: { idToken: "TAG1", type: "ISO14443" } }],
    [
      "TransactionEvent",
      {
        eventType: "Started",
        timestamp: now(),
        triggerReason: "Authorized",
        seqNo: 0,
        transactionInfo: { transactionId: "tx-1" },
      },
    ],
    ["MeterValues", { evseId: 1, meterValue: [{ timestamp: now(), sampledValue: [{ value: 10 }] }] }],
  ],
};

// A charging station over a plain WebSocket, so a test can send exactly the
// frames it wants. Inbound calls are answered by `answer(action, payload)`: its
// result is the CALLRESULT payload, or { error: [code, description] } for a
// CALLERROR; by default an empty object.
export async function connectStation(port, cpId, { protocol = "ocpp1.6", answer } = {}) {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/${encodeURIComponent(cpId)}`, [protocol]);
  const waiting = new Map();
  const received = [];
  let counter = 0;
  ws.on("message", (data) => {
    let frame;
    try {
      frame = JSON.parse(String(data));
    } catch {
      return;
    }
    received.push(frame);
    const [type, id] = frame;
    if (type === CALL) {
      const reply = answer ? answer(frame[2], frame[3]) : {};
      const text =
        reply && reply.error
          ? [ERROR, id, reply.error[0], reply.error[1] ?? "", {}]
          : [RESULT, id, reply ?? {}];
      ws.send(JSON.stringify(text));
    } else if (waiting.has(id)) {
      waiting.get(id)(frame);
      waiting.delete(id);
    }
  });
  await withTimeout(
    new Promise((resolve, reject) => {
      ws.once("open", resolve);
      ws.once("error", reject);
    }),
    10_000,
    `station ${cpId} connecting`,
  );
  const closed = new Promise((resolve) => ws.once("close", resolve));
  return {
    ws,
    received,
    protocol: ws.protocol,
    // Resolves with the answer frame ([3, id, payload] or [4, id, code, ...]).
    call(action, payload = {}) {
      const id = `st-${++counter}`;
      const answered = new Promise((resolve) => waiting.set(id, resolve));
      ws.send(JSON.stringify([CALL, id, action, payload]));
      return withTimeout(answered, 10_000, `${action} from ${cpId}`);
    },
    // Sends `count` calls of `action` back to back, without waiting for any
    // answer in between, as a busy charger does; resolves once all are answered.
    async flood(count, action = "Heartbeat", payload = {}) {
      const ids = new Set();
      const all = new Promise((resolve) => {
        for (let i = 0; i < count; i += 1) {
          const id = `st-${++counter}`;
          ids.add(id);
          waiting.set(id, () => {
            ids.delete(id);
            if (ids.size === 0) resolve();
          });
        }
      });
      const text = JSON.stringify(payload);
      for (const id of [...ids]) ws.send(`[${CALL},"${id}","${action}",${text}]`);
      return withTimeout(all, 120_000, `${count} ${action} calls from ${cpId}`);
    },
    sendText(text) {
      ws.send(text);
    },
    async close() {
      if (ws.readyState === WebSocket.CLOSED) return;
      ws.close(1000);
      await withTimeout(closed, 5_000, `closing ${cpId}`).catch(() => ws.terminate());
    },
  };
}

const CSMS_ANSWERS = {
  "ocpp1.6": {
    BootNotification: () => ({ status: "Accepted", currentTime: now(), interval: 300 }),
    Heartbeat: () => ({ currentTime: now() }),
    Authorize: () => ({ idTagInfo: { status: "Accepted" } }),
    StartTransaction: () => ({ transactionId: 7, idTagInfo: { status: "Accepted" } }),
    StopTransaction: () => ({}),
    DataTransfer: () => ({ status: "Accepted" }),
  },
  "ocpp2.0.1": {
    BootNotification: () => ({ status: "Accepted", currentTime: now(), interval: 300 }),
    Heartbeat: () => ({ currentTime: now() }),
    Authorize: () => ({ idTokenInfo: { status: "Accepted" } }),
    TransactionEvent: () => ({}),
    DataTransfer: () => ({ status: "Accepted" }),
  },
};

// A CSMS that checks every call and answer against the official schemas of its
// version (ocpp-rpc's strict mode). The page's charge point offers no
// subprotocol, so the schema set is pinned to the one the test names instead of
// being negotiated. Failures are kept in `violations` for the test to check.
// The actions in `refuse` are answered with a CALLERROR.
export async function startStrictCsms({ protocol = "ocpp1.6", refuse = [] } = {}) {
  const server = new RPCServer({ protocols: [protocol], strictMode: true, callTimeoutMs: 5_000 });
  const calls = [];
  const violations = [];
  const clients = [];
  server.auth((accept) => accept({}, false));
  server.on("client", (client) => {
    client._protocol = protocol;
    clients.push(client);
    client.on("strictValidationFailure", (e) =>
      violations.push(`${e.method}: ${e.error && e.error.message}`),
    );
    client.handle(({ method, params }) => {
      calls.push({ identity: client.identity, method, params });
      if (refuse.includes(method)) throw createRPCError("NotSupported", "refused by the test CSMS");
      const answer = CSMS_ANSWERS[protocol][method];
      return answer ? answer(params) : {};
    });
  });
  const http = await server.listen(0, "127.0.0.1");
  const { port } = http.address();
  return {
    port,
    url: (cpId) => `ws://127.0.0.1:${port}/ocpp/${cpId}`,
    calls,
    violations,
    clients,
    async close() {
      await withTimeout(server.close({ force: true }), 5_000, "closing the CSMS").catch(() => {});
    },
  };
}
