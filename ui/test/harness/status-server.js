// A Minecraft status server on 127.0.0.1 for the servers screen: it reads the
// handshake and the status request, answers the status document, and answers the
// ping with the same eight bytes. `closedPort()` gives a port nobody listens on.
import net from 'node:net';

function readVarint(buf, at) {
  let v = 0;
  for (let i = 0; i < 5; i++) {
    if (at + i >= buf.length) return null;
    const b = buf[at + i];
    v |= (b & 0x7f) << (7 * i);
    if (!(b & 0x80)) return [v, at + i + 1];
  }
  throw new Error('varint too long');
}

function varint(n) {
  const out = [];
  let v = n >>> 0;
  do {
    let b = v & 0x7f;
    v >>>= 7;
    if (v) b |= 0x80;
    out.push(b);
  } while (v);
  return Buffer.from(out);
}

const packet = (...parts) => {
  const body = Buffer.concat(parts);
  return Buffer.concat([varint(body.length), body]);
};

// status: the document answered; answers {port, handshakes, close()}.
export async function statusServer(status) {
  const handshakes = [];
  const sockets = new Set();
  const server = net.createServer((sock) => {
    sockets.add(sock);
    sock.on('close', () => sockets.delete(sock));
    sock.on('error', () => {});
    let buf = Buffer.alloc(0);
    sock.on('data', (d) => {
      buf = Buffer.concat([buf, d]);
      for (;;) {
        const len = readVarint(buf, 0);
        if (!len || buf.length < len[1] + len[0]) return;
        const body = buf.subarray(len[1], len[1] + len[0]);
        buf = buf.subarray(len[1] + len[0]);
        const [id, at] = readVarint(body, 0);
        if (id === 0 && body.length > at) {
          let [, p] = readVarint(body, at);
          const [n, s] = readVarint(body, p);
          const host = body.subarray(s, s + n).toString('utf8');
          p = s + n;
          const port = body.readUInt16BE(p);
          const [next] = readVarint(body, p + 2);
          handshakes.push({ host, port, next });
        } else if (id === 0) {
          const doc = Buffer.from(JSON.stringify(status), 'utf8');
          sock.write(packet(varint(0), varint(doc.length), doc));
        } else if (id === 1) {
          sock.write(packet(varint(1), body.subarray(at)));
        }
      }
    });
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return {
    port: server.address().port,
    handshakes,
    close: () => new Promise((ok) => {
      for (const s of sockets) s.destroy();
      server.close(() => ok());
    }),
  };
}

export async function closedPort() {
  const s = net.createServer();
  await new Promise((ok) => s.listen(0, '127.0.0.1', ok));
  const { port } = s.address();
  await new Promise((ok) => s.close(ok));
  return port;
}
