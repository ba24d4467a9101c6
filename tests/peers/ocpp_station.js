// A foreign OCPP-J charging station in strict mode: every request it sends and
// every answer it gets must match the official schemas of the subprotocol.
// Usage: node ocpp_station.js <ws-endpoint> <identity> <subprotocol>
// Prints one line per answered call, then "OK"; exits 1 on the first failure.
'use strict';
const { RPCClient } = require('ocpp-rpc');

const [endpoint, identity, protocol] = process.argv.slice(2);
const now = () => new Date().toISOString();

const calls = {
  'ocpp1.6': [
    ['BootNotification', { chargePointVendor: 'Peer', chargePointModel: 'Strict' }],
    ['Heartbeat', {}],
    ['StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Available' }],
    ['Authorize', { idTag: 'TAG1' }],
    ['StartTransaction', { connectorId: 1, idTag: 'TAG1', meterStart: 0, timestamp: now() }],
    ['MeterValues', { connectorId: 1, meterValue: [{ timestamp: now(), sampledValue: [{ value: '10' }] }] }],
    ['StopTransaction', { transactionId: 5, meterStop: 10, timestamp: now() }],
    ['DataTransfer', { vendorId: 'peer' }],
    ['FirmwareStatusNotification', { status: 'Idle' }],
    ['DiagnosticsStatusNotification', { status: 'Idle' }],
  ],
  'ocpp2.0.1': [
    ['BootNotification', { reason: 'PowerUp', chargingStation: { model: 'Strict', vendorName: 'Peer' } }],
    ['Heartbeat', {}],
    ['StatusNotification', { timestamp: now(), connectorStatus: 'Available', evseId: 1, connectorId: 1 }],
    ['Authorize', { idToken: { idToken: 'TAG1', type: 'ISO14443' } }],
    ['TransactionEvent', {
      eventType: 'Started', timestamp: now(), triggerReason: 'Authorized', seqNo: 0,
      transactionInfo: { transactionId: 'tx-1' }, idToken: { idToken: 'TAG1', type: 'ISO14443' },
    }],
    ['MeterValues', { evseId: 1, meterValue: [{ timestamp: now(), sampledValue: [{ value: 10 }] }] }],
    ['DataTransfer', { vendorId: 'peer' }],
    ['FirmwareStatusNotification', { status: 'Idle' }],
    ['NotifyEvent', { generatedAt: now(), seqNo: 0, eventData: [{
      eventId: 1, timestamp: now(), trigger: 'Alerting', actualValue: '1',
      eventNotificationType: 'HardWiredNotification', component: { name: 'Connector' },
      variable: { name: 'Available' },
    }] }],
  ],
}[protocol];

async function main() {
  if (!calls) throw new Error(`unknown subprotocol ${protocol}`);
  const client = new RPCClient({
    endpoint, identity, protocols: [protocol], strictMode: true, reconnect: false, callTimeoutMs: 5000,
  });
  await client.connect();
  if (client.protocol !== protocol) throw new Error(`server chose ${client.protocol}`);
  for (const [action, payload] of calls) {
    const answer = await client.call(action, payload);
    console.log(`${action} ${JSON.stringify(answer)}`);
  }
  await client.close({ code: 1000 });
  console.log('OK');
}

const guard = setTimeout(() => { console.error('timed out'); process.exit(1); }, 20000);
main().then(() => { clearTimeout(guard); process.exit(0); },
            (err) => { console.error(`FAILED: ${err && err.stack || err}`); process.exit(1); });
