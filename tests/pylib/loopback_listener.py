"""A listening socket on a free loopback port for the suites' stand-in servers and proxies."""

import socket
import threading


class LoopbackListener:
    """Accepts on its own thread and hands each connection to on_connection, until close()."""

    def __init__(self, on_connection):
        self._on_connection = on_connection
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self._listener.accept()
            except OSError:
                return
            self._on_connection(connection)

    def close(self):
        self._listener.close()
