#!/usr/bin/python3
"""A byte-forwarding relay on loopback for the end-to-end runs: listens on
LISTEN_PORT, forwards each connection to 127.0.0.1:TARGET_PORT, and keeps a
copy of every byte that crosses it (both directions) in CAPTURE, so a test
can look for what must never cross in clear. Each connection's first byte
from the connecting side is logged, one line per connection, to
CAPTURE.first. Prints "listening" once it accepts. Runs until SIGTERM."""
import asyncio
import signal
import sys

listen_port, target_port, capture_path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
capture = open(capture_path, "ab", buffering=0)
first_bytes = open(capture_path + ".first", "a", buffering=1)


async def pump(reader, writer, is_client_side):
    first = is_client_side
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            if first:
                first_bytes.write("%02x\n" % data[0])
                first = False
            capture.write(data)
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        try:
            writer.close()
        except Exception:
            pass


async def serve(client_reader, client_writer):
    try:
        target_reader, target_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pump(client_reader, target_writer, True),
                         pump(target_reader, client_writer, False))


async def main():
    server = await asyncio.start_server(serve, "127.0.0.1", listen_port)
    stop = asyncio.Event()
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, stop.set)
    print("listening", flush=True)
    async with server:
        await stop.wait()


asyncio.run(main())
