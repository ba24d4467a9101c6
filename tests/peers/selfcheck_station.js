// A foreign OCPP 1.6 charging station in strict mode that sends every action
// of the local CSMS's self-check, a whole transaction included, then stays
// connected so the CSMS can call it, until its standard input closes.
// Usage: node selfcheck_station.js <ws-endpoint> <identity>
// Prints one line per answered call, "READY" once all are answered, one line
// per call it receives, then "OK" after a clean close; exits 1 on a failure.
'use strict';
const { RPCClient } = require('ocpp-rpc');

const [endpoint, identity] = process.argv.slice(2);
const now = () => new Date().toISOString();

async function main() {
  const client = new RPCClient({
    endpoint, identity, protocols: ['ocpp1.6'], strictMode: true, reconnect: false, callTimeoutMs: 5000,
  });
  // The CSMS's own calls get the library's answer (NotImplemented or a schema
  // error); what matters here is that they reach a live station.
  client.on('call', ({ outbound, payload }) => {
    if (!outbound) console.log(`received ${payload[2]}`);
  });
  const closed = new Promise((resolve) => client.once('close', resolve));
  await client.connect();
  if (client.protocol !== 'ocpp1.6') throw new Error(`server chose ${client.protocol}`);

  const call = async (action, payload) => {
    const answer = await client.call(action, payload);
    console.log(`${action} ${JSON.stringify(answer)}`);
    return answer;
  };
  await call('BootNotification', { chargePointVendor: 'Peer', chargePointModel: 'SelfCheck' });
  await call('Heartbeat', {});
  await call('StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Preparing' });
  await call('Authorize', { idTag: 'TAG1' });
  const started = await call('StartTransaction', { connectorId: 1, idTag: 'TAG1', meterStart: 0, timestamp: now() });
  await call('MeterValues', {
    connectorId: 1, transactionId: started.transactionId,
    meterValue: [{ timestamp: now(), sampledValue: [{ value: '1250', measurand: 'Energy.Active.Import.Register', unit: 'Wh' }] }],
  });
  await call('StopTransaction', { transactionId: started.transactionId, meterStop: 1250, timestamp: now(), idTag: 'TAG1' });
  console.log('READY');

  const ended = await new Promise((resolve) => {
    process.stdin.on('end', () => resolve('stdin'));
    process.stdin.on('error', () => resolve('stdin'));
    process.stdin.resume();
    closed.then(() => resolve('closed'));
  });
  if (ended === 'closed') throw new Error('the CSMS closed the connection');
  await client.close({ code: 1000 });
  console.log('OK');
}

const guard = setTimeout(() => { console.error('timed out'); process.exit(1); }, 120000);
main().then(() => { clearTimeout(guard); process.exit(0); },
            (err) => { console.error(`FAILED: ${err && err.stack || err}`); process.exit(1); });
