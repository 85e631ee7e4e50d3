// A WebSocket client of the least kind the page's drivers need, over node's own http upgrade, so
// that it runs on every node the set-up may bring (node 18 has no WebSocket of its own): text
// messages only, to a server on this machine; frames from the client masked, as the protocol
// requires; pings answered; a close or a lost connection ends it.
'use strict';

const crypto = require('crypto');
const http = require('http');

class WebSocketClient {
  // Resolves once the server has accepted the upgrade of ws://host:port/path.
  static Connect(url) {
    const {hostname, port, pathname, search} = new URL(url);
    const key = crypto.randomBytes(16).toString('base64');
    return new Promise((resolve, reject) => {
      const request = http.request({
        host: hostname, port, path: pathname + search,
        headers: {Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
                  'Sec-WebSocket-Key': key},
      });
      request.on('upgrade', (response, socket, head) => {
        const accept = crypto.createHash('sha1')
            .update(key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
        if (response.headers['sec-websocket-accept'] !== accept) {
          socket.destroy();
          reject(new Error(`${url}: the server's handshake does not answer ours`));
          return;
        }
        resolve(new WebSocketClient(socket, head));
      });
      request.on('response', (response) => reject(new Error(`${url}: HTTP ${response.statusCode}`)));
      request.on('error', reject);
      request.end();
    });
  }

  constructor(socket, head) {
    this.socket = socket;
    this.onMessage = () => {};
    this.onClose = () => {};
    this.fragments = [];
    let buffered = head;
    socket.setNoDelay(true);
    socket.on('data', (data) => {
      buffered = Buffer.concat([buffered, data]);
      for (let frame; (frame = this.TakeFrame(buffered)) !== null;) {
        buffered = buffered.subarray(frame.end);
        this.OnFrame(frame);
      }
    });
    socket.on('error', () => {});  // the close says it
    socket.on('close', () => this.onClose());
  }

  // The first whole frame in buffer, or null while it is still coming in.
  TakeFrame(buffer) {
    if (buffer.length < 2) return null;
    let length = buffer[1] & 0x7F, offset = 2;
    if (length === 126) {
      if (buffer.length < 4) return null;
      length = buffer.readUInt16BE(2);
      offset = 4;
    } else if (length === 127) {
      if (buffer.length < 10) return null;
      length = Number(buffer.readBigUInt64BE(2));
      offset = 10;
    }
    const masked = (buffer[1] & 0x80) !== 0;
    const start = offset + (masked ? 4 : 0);
    if (buffer.length < start + length) return null;
    const payload = Buffer.from(buffer.subarray(start, start + length));
    if (masked) for (let i = 0; i < length; ++i) payload[i] ^= buffer[offset + (i & 3)];
    return {final: (buffer[0] & 0x80) !== 0, opcode: buffer[0] & 0x0F, payload, end: start + length};
  }

  OnFrame({final, opcode, payload}) {
    if (opcode === 0x8) {  // close: answer it and end
      this.Write(0x8, payload.subarray(0, 2));
      this.socket.end();
    } else if (opcode === 0x9) {  // ping
      this.Write(0xA, payload);
    } else if (opcode === 0x1 || opcode === 0x0) {  // text, or its continuation
      this.fragments.push(payload);
      if (final) {
        const text = Buffer.concat(this.fragments).toString('utf8');
        this.fragments = [];
        this.onMessage(text);
      }
    }
  }

  Write(opcode, payload) {
    const mask = crypto.randomBytes(4);
    const length = payload.length;
    const header = length < 126 ? Buffer.from([0x80 | opcode, 0x80 | length])
        : length < 0x10000 ? Buffer.from([0x80 | opcode, 0x80 | 126, length >> 8, length & 0xFF])
        : Buffer.concat([Buffer.from([0x80 | opcode, 0x80 | 127]), Buffer.alloc(8)]);
    if (length >= 0x10000) header.writeBigUInt64BE(BigInt(length), 2);
    const body = Buffer.from(payload);
    for (let i = 0; i < length; ++i) body[i] ^= mask[i & 3];
    this.socket.write(Buffer.concat([header, mask, body]));
  }

  Send(text) { this.Write(0x1, Buffer.from(text, 'utf8')); }
  Close() { this.socket.destroy(); }
}

module.exports = {WebSocketClient};
